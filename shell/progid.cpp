/*
 * Constructs the identity object and answers its version, fixed or stored.
 */
#include "shell/progid.h"

TProgId::TProgId(QObject* owner) : QObject(owner) {}

std::string TProgId::Version() const {
    return autoVersion_ ? "3.0" : version_;
}
