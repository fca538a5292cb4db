// TokenStream, BoxableTokenizer and TextAnalyzer: the interfaces of tokenization.
//
// A TextAnalyzer owns one tokenizer chain (a tokenizer followed by filters). Each call of
// `token_stream` resets the chain's Token and buffers and returns a stream over the text;
// the stream uses the chain's state exclusively, so one analyzer runs one stream at a time
// and the text must outlive the stream. Copying an analyzer copies the chain.
//
//   TextAnalyzer analyzer = *manager.get("default");
//   BoxTokenStream stream = analyzer.token_stream("Hello, World!");
//   while (stream->advance()) use(stream->token());
//
// Chains are written as templates over concrete streams (see tokenizers.h, filters.h), so a
// running chain costs one virtual call per token.
//
// Thread safety: an analyzer and its streams belong to one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "schema/token.h"

namespace sevrik {

class TokenStream {
 public:
  virtual ~TokenStream() = default;
  // Moves to the next token; false at the end.
  virtual bool advance() = 0;
  virtual const Token& token() const = 0;
  virtual Token& token_mut() = 0;

  // advance, then the current token, or nullptr at the end.
  Token* next() { return advance() ? &token_mut() : nullptr; }
  // Calls `sink` with every remaining token, in order.
  void process(const std::function<void(const Token&)>& sink) {
    while (advance()) sink(token());
  }
};

using BoxTokenStream = std::unique_ptr<TokenStream>;

class BoxableTokenizer {
 public:
  virtual ~BoxableTokenizer() = default;
  virtual BoxTokenStream box_token_stream(std::string_view text) = 0;
  virtual std::unique_ptr<BoxableTokenizer> box_clone() const = 0;
};

// A concrete stream S (with `bool advance()` and `Token& token()`) behind the interface.
template <typename S>
class BoxedStream final : public TokenStream {
 public:
  explicit BoxedStream(S stream) : stream_(std::move(stream)) {}
  bool advance() override { return stream_.advance(); }
  const Token& token() const override { return stream_.token(); }
  Token& token_mut() override { return stream_.token(); }

 private:
  S stream_;
};

// A concrete tokenizer chain T (copyable, with `token_stream(text)`) behind the interface.
template <typename T>
class BoxedTokenizer final : public BoxableTokenizer {
 public:
  explicit BoxedTokenizer(T tokenizer) : tokenizer_(std::move(tokenizer)) {}
  BoxTokenStream box_token_stream(std::string_view text) override {
    using Stream = decltype(tokenizer_.token_stream(text));
    return std::make_unique<BoxedStream<Stream>>(tokenizer_.token_stream(text));
  }
  std::unique_ptr<BoxableTokenizer> box_clone() const override { return std::make_unique<BoxedTokenizer>(tokenizer_); }

 private:
  T tokenizer_;
};

class TextAnalyzer {
 public:
  explicit TextAnalyzer(std::unique_ptr<BoxableTokenizer> tokenizer) : tokenizer_(std::move(tokenizer)) {}
  template <typename T>
  static TextAnalyzer from(T tokenizer) {
    return TextAnalyzer(std::make_unique<BoxedTokenizer<T>>(std::move(tokenizer)));
  }

  TextAnalyzer(const TextAnalyzer& other) : tokenizer_(other.tokenizer_->box_clone()) {}
  TextAnalyzer& operator=(const TextAnalyzer& other) {
    if (this != &other) tokenizer_ = other.tokenizer_->box_clone();
    return *this;
  }
  TextAnalyzer(TextAnalyzer&&) noexcept = default;
  TextAnalyzer& operator=(TextAnalyzer&&) noexcept = default;

  // A stream over `text` (which must outlive it).
  BoxTokenStream token_stream(std::string_view text) { return tokenizer_->box_token_stream(text); }

 private:
  std::unique_ptr<BoxableTokenizer> tokenizer_;
};

}  // namespace sevrik
