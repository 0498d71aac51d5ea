// Explicit start-up of the algorithm registry, for callers that want it at a known moment; the registry
// also starts itself on first use.
#pragma once

namespace vorrel {

/// Empties the registry, registers SHA-1, then every built-in cipher class in the fixed order.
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
