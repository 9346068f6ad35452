#pragma once

#include <string>

class CVXGuid {
public:
    // A new random UUID as 36 upper-case characters (8-4-4-4-12); empty when
    // the system's random source fails.
    static std::string guid();
};
