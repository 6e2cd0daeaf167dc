#include "output/automation/automation.h"

#include "output/common/names.h"

namespace lorvane {

int64_t Value::as_int() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  // true reads as 1 and false as 0; a text such as "7" is not parsed and throws.
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  throw Error("type mismatch: an integer was expected");
}

bool Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  if (auto* i = std::get_if<int64_t>(&v_)) return *i != 0;
  throw Error("type mismatch: a boolean was expected");
}

const std::string& Value::as_text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  throw Error("type mismatch: a text was expected");
}

const ObjectRef& Value::as_object() const {
  auto* o = std::get_if<ObjectRef>(&v_);
  // The variant can hold an ObjectRef that is itself null; refusing it here lets callers
  // dereference what they get.
  if (o == nullptr || *o == nullptr)
    throw Error("type mismatch: an object was expected");
  return *o;
}

const Object::Member& Object::find(std::string_view name) const {
  // The first match wins, so a second member whose name differs only in case would never be
  // reached.
  for (const Member& m : members_)
    if (same_name(m.name, name)) return m;
  throw Error(class_name_ + " has no member \"" + std::string(name) + "\"");
}

Value Object::get(std::string_view property) {
  const Member& m = find(property);
  if (!m.get) throw Error(class_name_ + "." + m.name + " is not a property");
  return m.get();
}

void Object::put(std::string_view property, const Value& value) {
  const Member& m = find(property);
  if (!m.put) throw Error(class_name_ + "." + m.name + " cannot be set");
  m.put(value);
}

Value Object::call(std::string_view method, const Args& args) {
  const Member& m = find(method);
  if (!m.call) throw Error(class_name_ + "." + m.name + " is not a method");
  // Checked before the call, so a handler may index its first min_args arguments without testing
  // the size.
  if (args.size() < m.min_args)
    throw Error(class_name_ + "." + m.name +
                ": a required argument is missing");
  if (args.size() > m.max_args)
    throw Error(class_name_ + "." + m.name + ": too many arguments");
  return m.call(args);
}

void Object::put_later(std::string_view property, const Value& value) {
  try {
    put(property, value);
  } catch (const Error&) {
  }
}

void Object::call_later(std::string_view method, const Args& args) {
  try {
    call(method, args);
  } catch (const Error&) {
  }
}

void Object::property(std::string name, std::function<Value()> get,
                      std::function<void(const Value&)> put) {
  members_.push_back(
      {std::move(name), std::move(get), std::move(put), nullptr});
}

void Object::method(std::string name, size_t min_args, size_t max_args,
                    std::function<Value(const Args&)> call) {
  members_.push_back(
      {std::move(name), nullptr, nullptr, std::move(call), min_args, max_args});
}

void ClassRegistry::add(std::string prog_id, Factory factory) {
  for (auto& [id, f] : classes_)
    if (same_name(id, prog_id)) {
      // Replaced in place, so the class keeps one entry and create() finds the new factory.
      f = std::move(factory);
      return;
    }
  classes_.emplace_back(std::move(prog_id), std::move(factory));
}

ObjectRef ClassRegistry::create(std::string_view prog_id) const {
  for (const auto& [id, factory] : classes_)
    if (same_name(id, prog_id)) return factory();
  return nullptr;
}

ClassRegistry& class_registry() {
  static ClassRegistry registry;
  return registry;
}

ClassRegistry& fallback_classes() {
  static ClassRegistry registry;
  return registry;
}

// Only nullptr moves the search on to the next source; an exception from a factory passes straight
// to the caller.
ObjectRef create_object(std::string_view prog_id) {
  if (ObjectRef object = class_registry().create(prog_id)) return object;
  if (ObjectRef object = create_system_object(prog_id)) return object;
  if (ObjectRef object = fallback_classes().create(prog_id)) return object;
  throw Error("no class is registered as \"" + std::string(prog_id) + "\"");
}

}  // namespace lorvane
