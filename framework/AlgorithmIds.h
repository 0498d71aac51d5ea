// Algorithm identifiers: stored files, the class records and the command's option table use these numbers.
#pragma once

#include <cstdint>

namespace vorrel {

enum TCF_algorithmid : int32_t {
    idRC2 = 1,
    idSHA1 = 2,
    idRC5 = 3,
    idRC6 = 4,
    idBlowfish = 5,
    idTwofish = 6,
    idCast128 = 7,
    idGost = 8,
    idRijndael = 9,
    idMisty1 = 11,
    idMars = 13,
    idCast256 = 15,
    idRC4 = 19,
    idIce = 20,
    idThinIce = 21,
    idIce2 = 22,
    idDES = 23,
    id3DES = 24,
    idIdea = 12,  // no class carries it
};

}  // namespace vorrel
