// Input/output failures of the file layer.
#pragma once

#include <stdexcept>

namespace qrv {

// A file that cannot be read or written.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened (or created) at all.
class EFileOpenError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

}  // namespace qrv
