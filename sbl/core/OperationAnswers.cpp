/*
 * Keeps answers in one process-wide map under one mutex, keyed by operation pointer and key
 * string. Because the pointer is the identity, forget must run before the operation's address can
 * be reused, or a new operation there would find the old answers.
 */
#include "sbl/core/OperationAnswers.h"

#include <iterator>

std::mutex OperationAnswers::s_mutex;
std::map<std::pair<const Operation*, std::string>, std::string> OperationAnswers::s_answers;

bool OperationAnswers::find(const Operation* operation, const std::string& key,
                            std::string& answer) {
    if (operation == nullptr) return false;
    std::lock_guard<std::mutex> guard(s_mutex);
    auto found = s_answers.find({operation, key});
    if (found == s_answers.end()) return false;
    answer = found->second;
    return true;
}

void OperationAnswers::keep(const Operation* operation, const std::string& key,
                            const std::string& answer) {
    if (operation == nullptr) return;
    std::lock_guard<std::mutex> guard(s_mutex);
    s_answers[{operation, key}] = answer;
}

void OperationAnswers::forget(const Operation* operation) {
    std::lock_guard<std::mutex> guard(s_mutex);
    // Pairs order by operation first, so its answers are adjacent and the walk stops at another's.
    auto it = s_answers.lower_bound({operation, std::string()});
    while (it != s_answers.end() && it->first.first == operation) it = s_answers.erase(it);
}
