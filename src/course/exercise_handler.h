// The contract of the exercises that pages drive through commands.
#pragma once

#include <functional>
#include <string>

namespace qrv {

struct TSoundRec;

class ExerciseHandler {
public:
    virtual ~ExerciseHandler() = default;
    virtual bool HandleCommand(const std::string& address) = 0;
    // Every 100 ms tick of the window (the timed exercises only).
    virtual void Tick() {}
};

// What the main window does for the drills that play model sounds.
struct ExerciseSounds {
    // Plays a model sound of the base (number 0: by name, -1: by name as well).
    std::function<void(const std::string& name, int number)> play;
    // Plays the model sound played last once more.
    std::function<bool()> replay;
    // The record of a sound of the base; its index, or -1 when the base lacks it.
    std::function<int(const std::string& name, int number, TSoundRec& record)> lookup;
};

}  // namespace qrv
