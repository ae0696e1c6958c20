#pragma once
// Every failure the core raises derives from TslnError, so callers (the GUI's guard, the CLI)
// catch one type and show its message.
#include <stdexcept>
#include <string>

class TslnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Failures of the encoding loop: "Read Error", "Write Error", "beEncodeChunk failed N", ...
class ELameError : public TslnError {
public:
    using TslnError::TslnError;
};

// "Cannot open file %s" / "Cannot create file %s".
class EFOpenError : public TslnError {
public:
    using TslnError::TslnError;
};
class EFCreateError : public TslnError {
public:
    using TslnError::TslnError;
};

// "Unable to write to %s" with the settings file's path.
class EIniFileException : public TslnError {
public:
    using TslnError::TslnError;
};

// "'%s' is not a valid integer value".
class EConvertError : public TslnError {
public:
    using TslnError::TslnError;
};

// "Range check error".
class ERangeError : public TslnError {
public:
    using TslnError::TslnError;
};
