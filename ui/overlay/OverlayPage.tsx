// Stand-in until the overlay page lands; keeps the route and its own chunk.
export default function OverlayPage() {
  return <main data-page="overlay" />;
}
