// The .bin's file name, one rule for the card's link and the ZIP: a
// little-endian .bin says so, as pixfold's own (big-endian) one needs not.
export function binName(base, byteOrder) {
  return byteOrder === 'LITTLE_ENDIAN' ? `${base}.le.bin` : `${base}.bin`;
}
