//===- Deadline.h - The wall-time cap of the exact scheduler ----*- C++ -*-===//
//
// Private to libMORVAOptimalModulo: the safety cap on the wall time of one
// call, which the solver polls as its terminator and the bounds check
// between their rounds.
//
//===----------------------------------------------------------------------===//

#ifndef OPTIMAL_DEADLINE_H
#define OPTIMAL_DEADLINE_H

#include <cadical.hpp>

#include <chrono>

namespace morva {
namespace scheduling {
namespace optimal {

using Clock = std::chrono::steady_clock;

/// Stops the solver at a deadline and remembers that it did: once reached,
/// it stays reached, so that every later phase sees the same answer.
class Deadline : public CaDiCaL::Terminator {
public:
  explicit Deadline(Clock::time_point at) : at(at) {}
  bool terminate() override {
    if (!reached && Clock::now() >= at)
      reached = true;
    return reached;
  }
  bool isReached() {
    (void)terminate();
    return reached;
  }

private:
  Clock::time_point at;
  bool reached = false;
};

} // namespace optimal
} // namespace scheduling
} // namespace morva

#endif // OPTIMAL_DEADLINE_H
