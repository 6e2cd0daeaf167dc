/*
 * Checks the late-binding layer through a small counter class: name lookup in any case, value
 * conversion, error messages and replacement in a registry. Each test registers the class in a
 * registry of its own; one create_object() call goes through the process's sources instead.
 */
#include "output/automation/automation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

using ::testing::HasSubstr;

class Counter : public Object {
 public:
  Counter() : Object("Counter") {
    // The handlers capture this, which stays valid because an Object cannot be copied and its
    // table dies with it.
    property(
        "Value", [this] { return Value(n); },
        [this](const Value& v) { n = v.as_int(); });
    property("Name", [] { return Value("counter"); });
    method("Add", 1, 2, [this](const Args& a) {
      // The second argument is a multiplier, 1 when left out: from n = 5, Add(1, 4) gives 9.
      n += a[0].as_int() * (a.size() > 1 ? a[1].as_int() : 1);
      return Value(n);
    });
  }
  int64_t n = 0;
};

TEST(Automation, MembersAreFoundByNameInAnyCase) {
  ClassRegistry registry;
  registry.add("Test.Counter", [] { return std::make_shared<Counter>(); });
  ObjectRef counter = registry.create("test.COUNTER");
  counter->put("value", 2);
  EXPECT_EQ(counter->call("ADD", {3}).as_int(), 5);
  EXPECT_EQ(counter->call("add", {1, 4}).as_int(), 9);
  EXPECT_EQ(counter->get("VALUE").as_int(), 9);
  // as_int() reads true as 1, so the count drops from 9 to 1 without a type error.
  counter->put("Value", true);
  EXPECT_EQ(counter->get("Value").as_int(), 1);
}

TEST(Automation, MissingClassMemberOrArgumentIsAnErrorWithAMessage) {
  ClassRegistry registry;
  registry.add("Test.Counter", [] { return std::make_shared<Counter>(); });
  ObjectRef counter = registry.create("Test.Counter");
  // One counter serves all the cases, since each of them fails before n changes.
  struct Case {
    const char* message;
    std::function<void()> use;
  } cases[] = {
      {"no class is registered as \"Lorvane.NoSuchClass\"",
       [&] { create_object("Lorvane.NoSuchClass"); }},
      {"Counter has no member \"Subtract\"",
       [&] { counter->call("Subtract"); }},
      {"Counter.Add: a required argument is missing",
       [&] { counter->call("Add"); }},
      {"Counter.Add: too many arguments",
       [&] {
         counter->call("Add", {1, 2, 3});
       }},
      {"Counter.Name cannot be set", [&] { counter->put("Name", "x"); }},
      {"Counter.Add is not a property", [&] { counter->get("Add"); }},
      {"Counter.Value is not a method", [&] { counter->call("Value"); }},
      {"type mismatch: an integer was expected",
       [&] { counter->put("Value", "seven"); }},
      {"type mismatch: an object was expected",
       [&] { counter->get("Name").as_object(); }},
  };
  for (const Case& c : cases) {
    try {
      c.use();
      // Non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(Automation, ALaterRegistrationReplacesTheClass) {
  ClassRegistry registry;
  registry.add("Test.Counter", [] { return std::make_shared<Counter>(); });
  registry.add("TEST.counter", [] {
    auto c = std::make_shared<Counter>();
    // The 7 shows which factory ran: a counter from the first one would read 0.
    c->n = 7;
    return c;
  });
  EXPECT_EQ(registry.create("Test.Counter")->get("Value").as_int(), 7);
}

}  // namespace
}  // namespace lorvane
