// Threads for the connections of the simulator's HTTP(S) servers.
//
// The server library runs each connection as one task that lasts until the peer closes it or
// leaves it idle past the keep-alive time-out. With the library's fixed pool (one thread per
// core) a kept-alive idle client holds one of a dozen threads, and the others wait: of 1,000
// clients that keep their connections, as the product's daemons do, most timed out. This pool
// starts a thread whenever a connection finds none idle, up to a limit far above that, and
// lets threads that stay idle end.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace storagesim {

class ConnectionPool : public httplib::TaskQueue {
  public:
    // Concurrent connections served; one more waits until a connection ends.
    static constexpr std::size_t kMaxThreads = 2048;
    // Threads kept when idle, and how long a thread above them waits for work before it ends.
    static constexpr std::size_t kKeptThreads = 8;
    static constexpr std::chrono::seconds kIdleEnd{30};

    ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lk(mu_);
        reapLocked();
        jobs_.push_back(std::move(fn));
        if (jobs_.size() > idle_ && threads_.size() < kMaxThreads) {
            try {
                std::thread t([this] { work(); });
                threads_.emplace(t.get_id(), std::move(t));
            } catch (const std::system_error&) {
                // Out of threads: the connection waits for one that is running.
            }
        }
        cv_.notify_one();
    }

    void shutdown() override {
        std::map<std::thread::id, std::thread> all;
        {
            std::unique_lock lk(mu_);
            stopping_ = true;
            cv_.notify_all();
            all.swap(threads_);
            finished_.clear();
        }
        for (auto& [id, t] : all)
            if (t.joinable()) t.join();
    }

  private:
    void work() {
        std::unique_lock lk(mu_);
        for (;;) {
            ++idle_;
            bool got = cv_.wait_for(lk, kIdleEnd, [&] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (!jobs_.empty()) {
                auto fn = std::move(jobs_.front());
                jobs_.pop_front();
                lk.unlock();
                fn();
                lk.lock();
                continue;
            }
            if (stopping_) return;
            if (!got && threads_.size() - finished_.size() > kKeptThreads) {
                // Joined by the next enqueue (or shutdown); it touches nothing of ours after.
                finished_.push_back(std::this_thread::get_id());
                return;
            }
        }
    }

    // Joins the threads that ended for idleness.
    void reapLocked() {
        for (auto id : finished_) {
            auto it = threads_.find(id);
            if (it == threads_.end()) continue;
            it->second.join();
            threads_.erase(it);
        }
        finished_.clear();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> finished_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace storagesim
