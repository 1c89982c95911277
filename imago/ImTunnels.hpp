// Tunnels to remote-data servers: local port forwards run by background secure-shell
// processes, recorded in the tunnel table of the positive user common (64 slots of
// four words: server address, connection count, local port, process id; reached with
// ImUserCommon::tunnel_luc / tunnel_puc). The session's supervisor ends every tunnel
// when the work process has ended.
#pragma once

#include <cstdint>

namespace ImTunnels {

inline constexpr std::int32_t kSlots = 64;

// Ends every tunnel: each slot's process is killed and its process id and port
// cleared, with the debug line "Terminated SSH tunnel (PID %d)"; then "Terminated %d
// SSH tunnels" or "No SSH tunnels to terminate". Only ids above 1 are signalled: 0,
// 1 and negative values would reach the process group, init or every process.
void m0tunnelendall();

}  // namespace ImTunnels
