#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "base/vrk_lock.h"

namespace VRK::Base {

// The names of the connections that the access server marked as test environments.
// Thread: any; m_lock guards m_names. Readers work on a copy. Only grows during a run.
class CUATConnectionSet {
public:
    // Names are kept to their first 48 bytes (49 with the terminator on the wire).
    static constexpr std::size_t kMaxNameChars = 48;

    // False when the name was already present.
    bool Insert(std::string_view name);
    std::set<std::string> Copy() const;

private:
    mutable VRK::Thread::CVRKLock m_lock;
    std::set<std::string> m_names;  // byte-wise order, as strncmp orders them
};

}  // namespace VRK::Base
