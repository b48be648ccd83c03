#include "platform/room_tls.h"

#include <boost/asio/ip/address.hpp>

namespace engine::room_tls {

namespace net = boost::asio;
namespace beast {
using error_code = boost::system::error_code;
}

// Trusts the system's authorities and the operator's own file; peers are always verified.
// Returns the reason when the context cannot be set up as asked.
std::optional<std::string> setUpTrust(net::ssl::context& context, const WsRoomTrust& trust) {
    beast::error_code ec;
    context.set_verify_mode(net::ssl::verify_peer, ec);
    if (ec) return "cannot set up certificate verification: " + ec.message();
    context.set_default_verify_paths(ec);  // a system without them still has caFile
    if (trust.caFile.empty()) return std::nullopt;
    context.load_verify_file(trust.caFile, ec);
    if (ec) return "cannot read the CA file " + trust.caFile + ": " + ec.message();
    return std::nullopt;
}

// Binds the certificate check to the host of the address (a DNS name or an IP literal)
// and names that host to the server (SNI) when it is a name.
std::optional<std::string> expectHost(SSL* ssl, const std::string& host) {
    beast::error_code notAddress;
    net::ip::make_address(host, notAddress);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (!notAddress) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) return std::nullopt;
        return "cannot check the certificate against " + host;
    }
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
        return "cannot check the certificate against " + host;
    return std::nullopt;
}

// The handshake's error, with the certificate check's own reason when that is what failed
// ("self-signed certificate", "hostname mismatch", ...).
std::string tlsFailure(SSL* ssl, const beast::error_code& ec) {
    std::string text = "TLS handshake with the room service failed: " + ec.message();
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        text += std::string("; the server's certificate is not trusted: ") +
                X509_verify_cert_error_string(verify);
    }
    return text;
}

}  // namespace engine::room_tls
