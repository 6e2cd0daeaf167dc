// The status area `t1`, as the run and the placeholder buttons see it.
#pragma once

#include <string>
#include <string_view>

namespace lorvane {

class StatusArea {
 public:
  virtual ~StatusArea() = default;
  // Deletes everything, leaving the area empty.
  virtual void clear() = 0;
  // Adds text at the end; no line break of its own.
  virtual void append(std::string_view text) = 0;
};

// A status area that only keeps its text; for places without a window.
class TextStatusArea final : public StatusArea {
 public:
  void clear() override { text_.clear(); }
  void append(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace lorvane
