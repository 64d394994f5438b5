// R's interrupt for the engine's .Call routines: whether the user has asked
// to interrupt, asked without jumping out of the kernels' frames, and the
// interrupt raised once a routine holds nothing. The library answers the
// same in src/binding.cpp: the two shared objects share no source.
#pragma once

namespace quorvel {
namespace engine {

// True when an interrupt is pending. Never jumps: R_CheckUserInterrupt runs
// inside R_ToplevelExec, which returns FALSE when it jumped. Shaped as the
// kernels' stop callbacks; `context` is not used.
bool interrupt_pending(void* context);

// R's response to the interrupt, without a "resume" restart (a run that
// stopped can't go on), then `message` as an error should R hold the
// interrupt back: the call must not return as if it had finished. Jumps out
// of the caller, so call it only once nothing with a destructor and no
// allocation of the routine's own is alive.
[[noreturn]] void raise_interrupt(const char* message);

}  // namespace engine
}  // namespace quorvel
