// Bytes as the programs take them, from whatever a caller hands over: a
// Uint8Array as it is, another typed array or an ArrayBuffer viewed as
// bytes, or base64 text (the page inlines the compiled programs so).
export function toBytes(data) {
  if (typeof data === 'string') {
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(data);
}
