// The page's own vector icons. CSS keeps every svg from taking the pointer.
import type { SVGProps } from "react";

type IconProps = SVGProps<SVGSVGElement>;

/** The product logo: the icon's blue tile with its pair of notes, drawn at the height of the text. */
export function Logo(props: IconProps) {
  return (
    <svg viewBox="0 0 256 256" width="1em" height="1em" aria-hidden="true" {...props}>
      <defs>
        <linearGradient id="logo-tile" x1="0.15" y1="0" x2="0.85" y2="1">
          <stop offset="0" stopColor="#46CBFF" />
          <stop offset="0.55" stopColor="#1E8BFF" />
          <stop offset="1" stopColor="#3C4DF2" />
        </linearGradient>
      </defs>
      <rect width="256" height="256" rx="58" fill="url(#logo-tile)" />
      <g fill="#fff" transform="translate(128 130) scale(1.25) translate(-248 -249)">
        <path d="M230 204l70-14v22l-70 14z" />
        <rect x="222" y="212" width="12" height="80" rx="4" />
        <rect x="292" y="198" width="12" height="80" rx="4" />
        <ellipse cx="214" cy="292" rx="22" ry="17" transform="rotate(-20 214 292)" />
        <ellipse cx="284" cy="278" rx="22" ry="17" transform="rotate(-20 284 278)" />
      </g>
    </svg>
  );
}

/** The red warning disc with its exclamation mark cut out, shown at 24 × 24 in dialogs. */
export function WarningIcon(props: IconProps) {
  return (
    <svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" {...props}>
      <path
        fill="#FF4A32"
        fillRule="evenodd"
        d="M12 1a11 11 0 1 1 0 22 11 11 0 0 1 0-22Zm0 4.5a1.6 1.6 0 0 0-1.6 1.7l.5 7.1a1.1 1.1 0 0 0 2.2 0l.5-7.1A1.6 1.6 0 0 0 12 5.5Zm0 11.2a1.4 1.4 0 1 0 0 2.8 1.4 1.4 0 0 0 0-2.8Z"
      />
    </svg>
  );
}

/** The lightning bolt before the download speed. */
export function LightningIcon(props: IconProps) {
  return (
    <svg viewBox="0 0 8 10" width="8" height="10" aria-hidden="true" {...props}>
      <path fill="#FCBB45" d="M4.9 0 .4 5.6h3L2.9 10l4.7-6H4.5L4.9 0Z" />
    </svg>
  );
}
