#pragma once

#include "util/error.h"

namespace gavrello {

// A catalogue that cannot be opened or a statement that failed.
class DatabaseError : public Error {
public:
    using Error::Error;
};

} // namespace gavrello
