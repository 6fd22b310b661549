#pragma once

#include <pthread.h>

namespace tonwick {

// Names the calling thread as debuggers and `top -H` show it (at most 15 characters).
inline void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace tonwick
