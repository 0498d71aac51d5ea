// Start-up of the algorithm registry: one line per class, in registration order.
#pragma once

namespace vorrel {

/// Empties the registry, registers SHA-1, then every cipher class in the fixed order.
void StartUpAlgorithms();

/// Holds the registry filled for its lifetime; clears it at the end.
class AlgorithmsScope {
public:
    AlgorithmsScope();
    ~AlgorithmsScope();
    AlgorithmsScope(const AlgorithmsScope&) = delete;
    AlgorithmsScope& operator=(const AlgorithmsScope&) = delete;
};

}  // namespace vorrel
