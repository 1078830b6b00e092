// For tests that look at what an opening gave and at its reason alike: the object opened, or
// null with the reason in `error`.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/expected.h"

namespace testsupport {

template <class T>
std::unique_ptr<T> opened_or_null(base::Expected<std::unique_ptr<T>> opened, std::string& error) {
    if (opened) return std::move(*opened);
    error = std::move(opened).error();
    return nullptr;
}

}  // namespace testsupport
