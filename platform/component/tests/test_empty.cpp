// A library without the server entry points.
extern "C" int domkit_not_a_server() { return 0; }
