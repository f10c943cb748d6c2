#ifndef IBX_TCOMPONENT_H_
#define IBX_TCOMPONENT_H_

#include <memory>
#include <utility>
#include <vector>

namespace ibx {

// Base of the database components. A component may own other components:
// they are released with it, the last one taken first, after the owner's own
// destructor body has run. Components are neither copyable nor movable, since
// other components keep pointers to them.
class TComponent {
 public:
  TComponent() = default;
  virtual ~TComponent();

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Takes ownership of `component` and returns it. Released in reverse order
  // of taking when this component is released.
  template <typename T>
  T& Own(std::unique_ptr<T> component) {
    T& result = *component;
    owned_.push_back(std::move(component));
    return result;
  }

  // Creates a component of type T owned by this one.
  template <typename T, typename... Args>
  T& CreateOwned(Args&&... args) {
    return Own(std::make_unique<T>(std::forward<Args>(args)...));
  }

 protected:
  // Releases the owned components now, the last one taken first. Derived
  // destructors that must release their own resources after the owned
  // components call this first.
  void ReleaseOwned() noexcept;

 private:
  std::vector<std::unique_ptr<TComponent>> owned_;
};

}  // namespace ibx

#endif  // IBX_TCOMPONENT_H_
