#pragma once
// Fields of packed records are checked through a copy: GoogleTest's comparisons take their
// arguments by reference, and a reference bound to a misaligned field is undefined
// behaviour (the sanitizer build stops on it).

namespace VRK::Testing {

template <class T>
constexpr T ByValue(T value)
{
    return value;
}

}  // namespace VRK::Testing
