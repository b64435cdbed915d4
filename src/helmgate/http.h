// Request and Response are what the router and the handlers see of one HTTP
// exchange. The server fills a Request from the wire and writes the Response
// back after the handler chain has returned: a handler composes the whole
// answer in memory and never touches the connection.
//
// Both are owned by the connection's thread for the length of one exchange.
#ifndef KESTRIX_HELMGATE_HTTP_H_
#define KESTRIX_HELMGATE_HTTP_H_

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix::helmgate {

class Request {
 public:
  using Message = boost::beast::http::request<boost::beast::http::string_body>;

  // `remote` is the client's "address:port"; `clientFd` the connection's
  // descriptor, or -1 when there is none (tests).
  explicit Request(Message msg, std::string remote = "", int clientFd = -1);

  // The method token exactly as sent ("GET", "PROPFIND", ...).
  std::string_view method() const { return msg_.method_string(); }
  // The request target as sent, query included.
  std::string_view target() const { return msg_.target(); }
  // The path the router matches: the target without query (and without the
  // scheme and authority of an absolute-form target).
  std::string_view path() const { return path_; }
  // The value of the first header of that name, "" when absent.
  std::string_view header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  const std::string& body() const { return msg_.body(); }
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version() const { return msg_.version(); }
  std::string_view remote() const { return remote_; }
  const Message& message() const { return msg_; }

  // A path parameter set by the router ("{id}"), percent-decoded; "" if absent.
  std::string_view param(std::string_view name) const;
  void setParam(std::string name, std::string value);

  // The connection's descriptor (-1 if none), for waiting on it while a child
  // runs; and a quick look whether the client has gone away.
  int clientFd() const { return clientFd_; }
  bool clientGone() const;

 private:
  Message msg_;
  std::string path_;
  std::string remote_;
  int clientFd_;
  std::vector<std::pair<std::string, std::string>> params_;
};

class Response {
 public:
  using Message = boost::beast::http::response<boost::beast::http::string_body>;

  Response();

  unsigned status() const { return msg_.result_int(); }
  void setStatus(unsigned status) { msg_.result(status); }
  // Replaces every header of that name.
  void setHeader(std::string_view name, std::string_view value);
  // Adds one more header line of that name.
  void addHeader(std::string_view name, std::string_view value);
  std::string_view header(std::string_view name) const;
  std::string& body() { return msg_.body(); }
  const std::string& body() const { return msg_.body(); }

  // Back to an empty 200 answer without headers.
  void reset();

  // Asks the server to close the connection after this answer.
  void closeAfter() { close_ = true; }
  bool closing() const { return close_; }

  Message& message() { return msg_; }
  const Message& message() const { return msg_; }

 private:
  Message msg_;
  bool close_ = false;
};

}  // namespace kestrix::helmgate

#endif  // KESTRIX_HELMGATE_HTTP_H_
