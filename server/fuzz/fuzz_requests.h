#pragma once
// Requests for the backend built from fuzz input: the HTTP parser exactly as connections run
// it, then every endpoint through the backend's own routing, session check and handlers, over
// a real SQLite file. `scripts/fuzz` runs it under libFuzzer; the suite runs its seeds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace server::fuzz {

struct Outcome {
    bool parsed = false;  // the bytes made a whole request
    int refusal = 0;      // else: the layer's status (0: closed without an answer)
    int status = 0;       // the backend's reply to a whole request
    std::string bytes;    // what was fed to the parser
    std::string reply;
};

// Builds and serves one request from `data`: the first byte chooses raw bytes or a request put
// together from parts (method, endpoint file, head fields, framing with chunks and trailers,
// a JSON or form body). The server and its database are made once per process.
Outcome run_one(const uint8_t* data, size_t size);

// What no input may ever cause: a 5xx reply, a refusal the layer does not make, a whole
// request left unanswered. Empty when the outcome is sound, else what went wrong.
std::string fault_of(const Outcome& o);

}  // namespace server::fuzz
