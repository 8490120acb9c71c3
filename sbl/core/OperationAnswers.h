#ifndef SBL_OPERATION_ANSWERS_H
#define SBL_OPERATION_ANSWERS_H

#include <map>
#include <mutex>
#include <string>
#include <utility>

class Operation;

// Answers of storage-system questions kept for the rest of one operation (one command): what
// the command itself never changes and needs to know once, not once per LUN (this host's
// access file, whether the system's transport service runs). Another command's change of them
// while this one runs counts as made after this one asked. The answers go with the operation.
class OperationAnswers {
  public:
    // Whether an answer for the key was kept during the operation (null: never).
    static bool find(const Operation* operation, const std::string& key, std::string& answer);
    static void keep(const Operation* operation, const std::string& key, const std::string& answer);
    // Drops every answer of the operation (it is ending).
    static void forget(const Operation* operation);

  private:
    static std::mutex s_mutex;
    static std::map<std::pair<const Operation*, std::string>, std::string> s_answers;
};

#endif  // SBL_OPERATION_ANSWERS_H
