//! The harness lives in the test; this library only pulls in the artifacts the fixtures use.
