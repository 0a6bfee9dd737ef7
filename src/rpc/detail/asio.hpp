// The one way the RPC listener includes Asio: the standalone library, no Boost.
#pragma once

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>
