// The Python module pixunpack: one function, piz_decode, over the decoder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "piz_decoder.hpp"

namespace py = pybind11;

namespace {

// The decoder writes straight into the new bytes object; the object is made
// once the chunk has passed every check.
py::bytes PizDecode(const py::bytes& chunk, std::int32_t width, std::int32_t n_lines,
                    std::vector<std::int32_t> sizes) {
    const std::string_view data = chunk;
    py::object result;
    piz::DecodeChunk(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), width,
                     n_lines, sizes, [&result](std::size_t n) {
                         PyObject* object =
                             PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
                         if (object == nullptr) {
                             PyErr_Clear();
                             throw std::runtime_error("Could not allocate bytes object!");
                         }
                         result = py::reinterpret_steal<py::object>(object);
                         return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(object));
                     });
    return py::reinterpret_steal<py::bytes>(result.release());
}

}  // namespace

PYBIND11_MODULE(pixunpack, m) {
    m.doc() = "Dependency-free OpenEXR PIZ (Huffman + wavelet + range) decoder";
    m.def("piz_decode", &PizDecode, py::arg("chunk"), py::arg("width"), py::arg("n_lines"),
          py::arg("sizes"), "Decode a PIZ chunk into interleaved little-endian uint16 pixel bytes.");
}
