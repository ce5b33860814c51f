// The contract of the exercises that pages drive through commands.
#pragma once

#include <string>

namespace qrv {

class ExerciseHandler {
public:
    virtual ~ExerciseHandler() = default;
    virtual bool HandleCommand(const std::string& address) = 0;
    // Every 100 ms tick of the window (the timed exercises only).
    virtual void Tick() {}
};

}  // namespace qrv
