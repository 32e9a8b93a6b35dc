"""The arrays of an uncompressed .npz file (what np.savez writes), mapped from the file instead of
read into memory: runs that train on one corpus at once share its pages (1.5 GB for
corpus_v3.npz) instead of holding a copy each. The values are the same as np.load's."""
import struct
import zipfile

import numpy as np

_LOCAL_HEADER = struct.Struct("<4s22xHH")  # signature, then the name's and extra field's lengths


class MappedNpz:
    def __init__(self, path):
        self._path = path
        self._members = {}
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if info.filename.endswith(".npy"):
                    self._members[info.filename[:-4]] = info
        self.files = list(self._members)

    def __contains__(self, name):
        return name in self._members

    def __getitem__(self, name):
        info = self._members[name]
        if info.compress_type != zipfile.ZIP_STORED:  # np.savez_compressed: read as usual
            with np.load(self._path) as data:
                return data[name]
        with open(self._path, "rb") as f:
            f.seek(info.header_offset)
            signature, name_length, extra_length = _LOCAL_HEADER.unpack(
                f.read(_LOCAL_HEADER.size))
            if signature != b"PK\x03\x04":
                raise ValueError(f"{self._path}: damaged member {info.filename}")
            f.seek(info.header_offset + _LOCAL_HEADER.size + name_length + extra_length)
            version = np.lib.format.read_magic(f)
            shape, fortran, dtype = (np.lib.format.read_array_header_1_0(f) if version == (1, 0)
                                     else np.lib.format.read_array_header_2_0(f))
            offset = f.tell()
        if dtype.hasobject or 0 in shape:  # np.load refuses the one and maps nothing for the other
            with np.load(self._path) as data:
                return data[name]
        return np.memmap(self._path, dtype, "r", offset, shape, "F" if fortran else "C")
