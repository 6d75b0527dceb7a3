#pragma once
// Asio's TCP sockets. Include this instead of <asio/ip/tcp.hpp>: once sockets are used,
// GCC's -Wnull-dereference misreads Asio's epoll reactor (a thread context that is never
// null there), so the warning is switched off for Asio's own headers only.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/bind_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#pragma GCC diagnostic pop
