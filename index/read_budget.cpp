#include "index/read_budget.h"

namespace zonte::index {

namespace {
// Virtual machine steps between two looks at the clock: cheap, and well under a millisecond.
constexpr int kStepsPerCheck = 1000;
}  // namespace

ReadBudget::ReadBudget(sqlite3* db, std::chrono::steady_clock::duration budget)
    : db_(db), deadline_(std::chrono::steady_clock::now() + budget) {
  if (db_ != nullptr) sqlite3_progress_handler(db_, kStepsPerCheck, &ReadBudget::check, this);
}

ReadBudget::~ReadBudget() {
  if (db_ != nullptr) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

int ReadBudget::check(void* self) {
  auto* budget = static_cast<ReadBudget*>(self);
  if (std::chrono::steady_clock::now() < budget->deadline_) return 0;
  budget->spent_ = true;
  return 1;
}

}  // namespace zonte::index
