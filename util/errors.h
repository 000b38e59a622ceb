// The errors that Orvik's helpers raise. Numeric trouble is found by checking results
// (no floating-point traps) and reported with these types, so that callers can catch
// exactly the kind they are prepared for.
#pragma once

#include <stdexcept>
#include <string>

// A text that is not a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that does not fit the integer type it is converted to.
class ERangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// Floating-point errors: the common base and the three conditions that are reported.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};
