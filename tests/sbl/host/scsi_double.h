// A double of the SCSI library for the host device tests: per device node the answers of the
// inquiry and of the LUN attribute data, with a count of the requests each node received and
// the largest number of requests in flight at once; on request, each request waits until so
// many are in flight together (parallel probes must meet there; serial ones give up at a
// limit, which leaves the largest number at one). Installed while it lives. A new double and
// each answer it is given are a change under the host's devices: what the device objects kept
// of the nodes is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "assistant/bridge/assist_bridge.h"
#include "platform/scsiutils/scsiutils.h"

namespace devtest {

struct NodeAnswer {
    int inquiryResult = 0;
    std::string vendor = "TESSALY";
    std::string product = "LUN";
    std::string storageOs = "CADMOS";
    int attrResult = 0;
    std::string filer = "fs1";
    std::string lunPath;
    int32_t lunState = 1;
    bool preferred = true;
    int delayMs = 0;  // each request waits so long, so that parallel probes overlap
};

class ScsiDouble : public ScsiInterface {
  public:
    ScsiDouble() : previous(ScsiInterface::SetInstance(this)) { crbl_bridge_host_changed(); }
    ~ScsiDouble() override {
        ScsiInterface::SetInstance(nullptr);
        crbl_bridge_host_changed();
    }
    ScsiDouble(const ScsiDouble&) = delete;
    ScsiDouble& operator=(const ScsiDouble&) = delete;

    void set(const std::string& node, const NodeAnswer& answer) {
        std::lock_guard<std::mutex> hold(mutex);
        answers[node] = answer;
        crbl_bridge_host_changed();
    }
    int inquiries(const std::string& node) {
        std::lock_guard<std::mutex> hold(mutex);
        return inquiryCount[node];
    }
    int attrQueries(const std::string& node) {
        std::lock_guard<std::mutex> hold(mutex);
        return attrCount[node];
    }
    int totalRequests() {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (auto& [node, count] : inquiryCount) n += count;
        for (auto& [node, count] : attrCount) n += count;
        return n;
    }
    int mostInFlight() {
        std::lock_guard<std::mutex> hold(mutex);
        return peak;
    }
    // From now on each request waits until `count` requests are in flight at once, or until
    // the limit (counted from here) has passed; after that no request waits.
    void meetInFlight(int count, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::lock_guard<std::mutex> hold(mutex);
        meetCount = count;
        meetDeadline = std::chrono::steady_clock::now() + limit;
    }

    int scsiInquiry(const std::string& node, std::string& vendorId, std::string& productId,
                    std::string& revision, std::string& storageOs,
                    ScsiStatusRecord& status) override {
        NodeAnswer a = enter(node, inquiryCount);
        leave();
        status.request = "inquiry";
        if (a.inquiryResult != 0) return a.inquiryResult;
        vendorId = a.vendor;
        productId = a.product;
        revision = "1.0";
        storageOs = a.storageOs;
        return 0;
    }
    int scsiGetVizizAttrData(const std::string& node, std::string& lunPath, std::string& filerName,
                             int32_t& lunState, uint64_t& sizeBytes, uint64_t& sizeBlocks,
                             bool& scsiFlag, ScsiStatusRecord& status) override {
        NodeAnswer a = enter(node, attrCount);
        leave();
        status.request = "attributes";
        if (a.attrResult != 0) return a.attrResult;
        lunPath = a.lunPath;
        filerName = a.filer;
        lunState = a.lunState;
        sizeBytes = 8u << 20;
        sizeBlocks = sizeBytes / 512;
        scsiFlag = a.preferred;
        return 0;
    }

  private:
    NodeAnswer enter(const std::string& node, std::map<std::string, int>& counts) {
        NodeAnswer a;
        {
            std::unique_lock<std::mutex> hold(mutex);
            ++counts[node];
            if (++inFlight > peak) peak = inFlight;
            auto it = answers.find(node);
            if (it != answers.end())
                a = it->second;
            else
                a.inquiryResult = ScsiInterface::kNoAnswer;  // an unknown node never answers
            if (peak >= meetCount)
                met.notify_all();
            else
                met.wait_until(hold, meetDeadline, [this] { return peak >= meetCount; });
        }
        if (a.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a.delayMs));
        return a;
    }
    void leave() {
        std::lock_guard<std::mutex> hold(mutex);
        --inFlight;
    }

    ScsiInterface* previous;
    std::mutex mutex;
    std::map<std::string, NodeAnswer> answers;
    std::map<std::string, int> inquiryCount, attrCount;
    int inFlight = 0, peak = 0;
    int meetCount = 0;
    std::chrono::steady_clock::time_point meetDeadline{};
    std::condition_variable met;
};

}  // namespace devtest
