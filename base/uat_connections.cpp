#include "base/uat_connections.h"

namespace VRK::Base {

bool CUATConnectionSet::Insert(std::string_view name)
{
    name = name.substr(0, kMaxNameChars);
    name = name.substr(0, name.find('\0'));
    VRK::Thread::CScopedLock hold(m_lock);
    return m_names.emplace(name).second;
}

std::set<std::string> CUATConnectionSet::Copy() const
{
    VRK::Thread::CScopedLock hold(m_lock);
    return m_names;
}

}  // namespace VRK::Base
