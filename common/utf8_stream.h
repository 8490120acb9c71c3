// UTF-8 as the runtime libraries read it (no overlong form, no surrogate, nothing above
// U+10FFFF), checked byte by byte, so that a text that comes in pieces is checked as it comes.
#pragma once

#include <stddef.h>

class Utf8Stream {
  public:
    // The length of the first `length` bytes that hold no fault: `length` when none does, else
    // the place of the byte that shows the sequence it is in to be no UTF-8.
    size_t within(const char* data, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (!step(static_cast<unsigned char>(data[i]))) return i;
        return length;
    }

    // The text read so far ends inside a sequence.
    bool cut() const { return wanted_ != 0; }

  private:
    bool step(unsigned char c) {
        if (wanted_ == 0) {
            if (c < 0x80) return true;
            if (c >= 0xc2 && c <= 0xdf) {
                wanted_ = 1;
            } else if (c >= 0xe0 && c <= 0xef) {
                wanted_ = 2;
            } else if (c >= 0xf0 && c <= 0xf4) {
                wanted_ = 3;
            } else {
                return false;
            }
            // The second byte's range is narrower after these leads.
            low_ = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
            high_ = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
            return true;
        }
        if (c < low_ || c > high_) return false;
        low_ = 0x80;
        high_ = 0xbf;
        --wanted_;
        return true;
    }

    int wanted_ = 0;  // continuation bytes still to come
    unsigned char low_ = 0x80, high_ = 0xbf;
};
