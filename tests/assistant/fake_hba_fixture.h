// A test fixture that gives the host device layer the fake SNIA library in place of the
// host's, with the adapters a test describes.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_hba.h"
#include "tests/assistant/fake_hbaapi.h"

namespace fakehba {

// One port: its name's last byte, its SNIA port type and device name, what its attributes
// call answers.
struct Port {
    unsigned char last;
    std::string device = "";
    unsigned int type = HBA_PORTTYPE_NPORT;
    int status = HBA_STATUS_OK;
};

struct Adapter {
    std::string manufacturer;
    std::string driver;
    std::vector<Port> ports;
    int reported = -1;  // NumberOfPorts when it differs from the ports given
};

// The text form of the world-wide port name Port{last} is given.
inline std::string wwpn(unsigned char last) {
    char text[32];
    snprintf(text, sizeof text, "21:00:00:e0:8b:00:00:%02x", last);
    return text;
}

class Library {
  public:
    explicit Library(const char* path) : path_(path) {
        handle_ = dlopen(path, RTLD_NOW);
        set_ = reinterpret_cast<fake_hba_set_fn>(dlsym(handle_, "fake_hba_set"));
        openCount_ =
            reinterpret_cast<fake_hba_open_count_fn>(dlsym(handle_, "fake_hba_open_count"));
    }
    ~Library() {
        SLSFreeAdapterLibrary();
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool ready() const { return set_ != nullptr && openCount_ != nullptr; }

    void set(const std::vector<Adapter>& list) {
        std::vector<FakeHbaAdapter> raw(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            FakeHbaAdapter& a = raw[i];
            memset(&a, 0, sizeof a);
            snprintf(a.name, sizeof a.name, "fake-%zu", i);
            snprintf(a.manufacturer, sizeof a.manufacturer, "%s", list[i].manufacturer.c_str());
            snprintf(a.driver, sizeof a.driver, "%s", list[i].driver.c_str());
            a.ports = list[i].reported >= 0 ? static_cast<unsigned>(list[i].reported)
                                            : static_cast<unsigned>(list[i].ports.size());
            for (size_t p = 0; p < list[i].ports.size() && p < FAKE_HBA_MAX_PORTS; ++p) {
                const Port& from = list[i].ports[p];
                FakeHbaPort& to = a.port[p];
                const unsigned char name[8] = {0x21, 0, 0, 0xe0, 0x8b, 0, 0, from.last};
                memcpy(to.wwpn, name, 8);
                to.type = from.type;
                to.status = from.status;
                snprintf(to.osDevice, sizeof to.osDevice, "%s", from.device.c_str());
            }
        }
        set_(raw.data(), static_cast<int>(raw.size()));
    }

    // Opens the fake library in place of the host's, not loaded yet: the next
    // SLSLoadAdapterLibrary (the flavour's start-up included) loads it.
    int resolve(const std::vector<Adapter>& list) {
        set(list);
        SLSFreeAdapterLibrary();
        return slsOpenLibraryAt(path_);
    }
    // Resolves and loads it as the daemon's start-up does.
    int load(const std::vector<Adapter>& list) {
        int rc = resolve(list);
        return rc != SLS_OK ? rc : SLSLoadAdapterLibrary();
    }

    int openAdapters() const { return openCount_(); }

  private:
    const char* path_;
    void* handle_ = nullptr;
    fake_hba_set_fn set_ = nullptr;
    fake_hba_open_count_fn openCount_ = nullptr;
};

}  // namespace fakehba
