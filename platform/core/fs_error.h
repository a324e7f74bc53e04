#pragma once
// File-system failures as values, and the short lower-case texts users see for them
// ("saved sign-in: permission denied").

#include <string>

namespace zonte {

struct IoError {
  // The errno of the failing call; 0 marks a write that accepted no bytes ("write zero").
  int code = 0;

  bool not_found() const;       // the file or one of its folders does not exist
  std::string class_text() const;
};

// The lower-case description of the class an errno value belongs to ("permission denied",
// "entity not found", ..., "uncategorized error" for anything without a class of its own).
std::string errno_class_text(int code);

}  // namespace zonte
