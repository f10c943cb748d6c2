#include "TComponent.h"

namespace ibx {

TComponent::~TComponent() { ReleaseOwned(); }

void TComponent::ReleaseOwned() noexcept {
  while (!owned_.empty()) {
    // Pop before destroying, so a component that reaches back into its owner
    // while it is released never sees itself in the list.
    std::unique_ptr<TComponent> last = std::move(owned_.back());
    owned_.pop_back();
    last.reset();
  }
}

}  // namespace ibx
