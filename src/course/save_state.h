// Remaining seconds per timer key: a small map that only grows.
#pragma once

#include <cstdint>
#include <vector>

namespace qrv {

// Keys[i] and Values[i] form one entry, so both vectors must always have the same length. Lookups
// are linear.
class TSaveState {
public:
    TSaveState() {
        Keys.reserve(10);
        Values.reserve(10);
    }
    // Leaves value untouched when the key is missing.
    bool Get(int32_t key, int32_t& value) const {
        for (size_t i = 0; i < Keys.size(); ++i)
            if (Keys[i] == key) {
                value = Values[i];
                return true;
            }
        return false;
    }
    // Keeps keys unique: Put(3, 60) followed by Put(3, 45) leaves one entry with 45.
    void Put(int32_t key, int32_t value) {
        for (size_t i = 0; i < Keys.size(); ++i)
            if (Keys[i] == key) {
                Values[i] = value;
                return;
            }
        Keys.push_back(key);
        Values.push_back(value);
    }
    int Count() const { return static_cast<int>(Keys.size()); }

    std::vector<int32_t> Keys;
    std::vector<int32_t> Values;
};

}  // namespace qrv
