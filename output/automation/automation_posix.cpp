#include "output/automation/automation.h"

namespace lorvane {

// The system has no registry of automation classes here.
ObjectRef create_system_object(std::string_view) { return nullptr; }

void end_automation() {}

void forget_programs_passed_over() {}

void while_calls_wait(std::function<bool()>) {}
bool waits_given_up() { return false; }

void set_system_call_bound(std::chrono::milliseconds) {}

PrintBound::PrintBound() : outer_(0) {}
PrintBound::~PrintBound() {}
bool PrintBound::spent() { return false; }
bool PrintBound::cuts_next_call() { return false; }

}  // namespace lorvane
