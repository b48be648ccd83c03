// The TLS side of the wss:// room client: whom it trusts, the host a certificate must name,
// and the reason a handshake failed. Peers are always verified.
#pragma once

#include <boost/asio/ssl.hpp>
#include <optional>
#include <string>

#include "platform/room_client_ws.h"

namespace engine::room_tls {

// Trusts the system's authorities and the operator's own file. Returns the reason when the
// context cannot be set up as asked.
std::optional<std::string> setUpTrust(boost::asio::ssl::context& context, const WsRoomTrust& trust);

// Binds the certificate check to `host` (a DNS name or an IP literal) and names that host
// to the server (SNI) when it is a name. Returns the reason when it cannot.
std::optional<std::string> expectHost(SSL* ssl, const std::string& host);

// The handshake's error, with the certificate check's own reason when that is what failed
// ("self-signed certificate", "hostname mismatch", ...).
std::string tlsFailure(SSL* ssl, const boost::system::error_code& ec);

}  // namespace engine::room_tls
