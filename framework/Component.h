// Components with an owner: an owner releases, newest first, every component it still owns.
#pragma once

#include <cstddef>
#include <vector>

namespace vorrel {

class TComponent {
public:
    /// A component made with an owner is released with it unless deleted earlier.
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    [[nodiscard]] TComponent* Owner() const noexcept { return owner_; }
    [[nodiscard]] std::size_t ComponentCount() const noexcept { return components_.size(); }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component) noexcept;

    TComponent* owner_;
    std::vector<TComponent*> components_;
};

}  // namespace vorrel
