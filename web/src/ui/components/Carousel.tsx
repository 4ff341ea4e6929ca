import { PauseIcon, PlayIcon } from "@radix-ui/react-icons";
import { IconButton, Text } from "@radix-ui/themes";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import slide1Url from "../../../assets/install_carousel_1.png";
import slide1Url2x from "../../../assets/install_carousel_1@2x.png";
import slide2Url from "../../../assets/install_carousel_2.png";
import slide2Url2x from "../../../assets/install_carousel_2@2x.png";
import slide3Url from "../../../assets/install_carousel_3.png";
import slide3Url2x from "../../../assets/install_carousel_3@2x.png";
import { densitySources } from "../densitySources";
import { usePrefersReducedMotion } from "../reducedMotion";

export const CAROUSEL_PERIOD_MS = 2000;

const slides = [
  { index: "1", src: slide1Url, src2x: slide1Url2x, width: 436, height: 236 },
  { index: "2", src: slide2Url, src2x: slide2Url2x, width: 368, height: 213 },
  { index: "3", src: slide3Url, src2x: slide3Url2x, width: 381, height: 271 },
] as const;

type SlideIndex = (typeof slides)[number]["index"];

export function CarouselSlide({ index, active }: { index: SlideIndex; active: boolean }) {
  const { t } = useTranslation();
  const slide = slides.find((candidate) => candidate.index === index)!;
  return (
    <div className={active ? "carousel-slide active" : "carousel-slide"} data-slide={index} aria-hidden={!active}>
      <div className="carousel-picture">
        <img
          src={slide.src}
          srcSet={densitySources(slide.src, slide.src2x)}
          width={slide.width}
          height={slide.height}
          alt=""
        />
      </div>
      <Text as="p" size="2" align="center" className="carousel-caption">
        {t("hint_install_carousel", { context: index })}
      </Text>
    </div>
  );
}

/**
 * Three pictures with captions, cross-fading every two seconds while the
 * progress page is open. They stand still when the system asks for less
 * motion, and the pause button stops or restarts them either way.
 */
export function Carousel() {
  const { t } = useTranslation();
  const reducedMotion = usePrefersReducedMotion();
  const [playingByChoice, setPlayingByChoice] = useState<boolean | null>(null);
  const playing = playingByChoice ?? !reducedMotion;
  const [current, setCurrent] = useState(0);
  useEffect(() => {
    if (!playing) return;
    const timer = setInterval(() => setCurrent((index) => (index + 1) % slides.length), CAROUSEL_PERIOD_MS);
    return () => clearInterval(timer);
  }, [playing]);
  return (
    <div className="carousel">
      {slides.map((slide, position) => (
        <CarouselSlide key={slide.index} index={slide.index} active={position === current} />
      ))}
      <IconButton
        className="carousel-pause"
        size="1"
        variant="ghost"
        color="gray"
        aria-label={t(playing ? "pause_carousel" : "play_carousel")}
        onClick={() => setPlayingByChoice(!playing)}
      >
        {playing ? <PauseIcon aria-hidden /> : <PlayIcon aria-hidden />}
      </IconButton>
    </div>
  );
}
