#include "core/executor.h"

namespace sevrik {

std::shared_ptr<const Executor> Executor::single_thread() {
  static const std::shared_ptr<const Executor> kSingleThread(new Executor());
  return kSingleThread;
}

}  // namespace sevrik
