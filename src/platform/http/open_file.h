// An open file's descriptor, shared by whoever still has to read from it: a
// response body sent from a file outlives the handler that opened it.
#pragma once

#include "platform/fs/file_descriptor.h"

namespace platform::http {

using OpenFile = platform::fs::FileDescriptor;

}  // namespace platform::http
