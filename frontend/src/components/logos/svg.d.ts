// Vite turns an imported SVG file into the address of its hashed asset.
declare module "*.svg" {
  const url: string;
  export default url;
}
